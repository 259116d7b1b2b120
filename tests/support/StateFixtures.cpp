/*
 * Builds the plug-in's state block from a SavedState, stopping after the path when it is
 * unterminated.
 */
#include "StateFixtures.h"

#include "ZubFixtures.h"

namespace fixtures
{
Bytes stateBytes(const SavedState& state)
{
    ByteWriter out;
    out.append(Bytes(state.path.begin(), state.path.end()));
    if (!state.pathTerminated)
        return out.bytes();
    out.u8(0);

    ByteWriter settings;
    settings.append(recordBytes(state.instrument));
    // Unset, the count follows the records; set, it may contradict them.
    settings.i32(state.groupCount.value_or(int32_t(state.groups.size())));
    settings.i32(state.currentGroup);
    for (const KelGroupParams& group : state.groups)
        settings.append(recordBytes(group));

    Bytes part = settings.bytes();
    // Cuts or zero-pads only the settings part; the path before it is kept.
    if (state.settingsBytes)
        part.resize(*state.settingsBytes, 0);
    out.append(part);
    return out.bytes();
}
} // namespace fixtures
