#pragma once
// Saved states of the plug-in (the processor's state block), built byte by
// byte for tests, tools and damaged variants:
//
//   fixtures::SavedState state;
//   state.path = "/lib/Keys.zub";
//   state.instrument = fixtures::defaultInstrumentRecord();
//   state.groups = { fixtures::defaultGroupRecord() };
//   fixtures::Bytes bytes = fixtures::stateBytes(state);      // path, NUL, 592 + 4 + 4 + 580 bytes
//   state.groupCount = -1;                                     // damage it
//
// Layout: the path's bytes and a NUL (omitted with `pathTerminated` false),
// the 592-byte instrument record, the int32 group count, the int32 position
// of the current group, then the 580-byte group records; `settingsBytes`, when
// set, cuts or pads the part after the NUL to that size.

#include "model/KelGroup.h"
#include "model/KelInstrumentParams.h"
#include "WaveFixtures.h"

#include <optional>
#include <string>
#include <vector>

namespace fixtures
{
struct SavedState
{
    std::string path;
    bool pathTerminated = true;
    KelInstrumentParams instrument {};
    std::optional<int32_t> groupCount; // the number of records when unset
    int32_t currentGroup = 0;
    std::vector<KelGroupParams> groups;
    std::optional<size_t> settingsBytes;
};

Bytes stateBytes(const SavedState& state);

// Offsets within the part after the path's NUL.
constexpr size_t kStateGroupCountOffset = 592;
constexpr size_t kStateCurrentGroupOffset = 596;
constexpr size_t kStateGroupsOffset = 600;
} // namespace fixtures
