# JUCE's VST2 client includes pluginterfaces/vst2.x/aeffect.h and aeffectx.h.
# Debian's fst-dev provides a free implementation of that interface under
# pluginterfaces/fst/; generate forwarding headers in the build tree.
find_path(FST_INCLUDE_DIR pluginterfaces/fst/fst.h REQUIRED)

set(VELLORAN_VST2_SDK_DIR "${CMAKE_BINARY_DIR}/vst2sdk")
configure_file("${CMAKE_CURRENT_LIST_DIR}/vst2/aeffect.h.in"
               "${VELLORAN_VST2_SDK_DIR}/pluginterfaces/vst2.x/aeffect.h" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/vst2/aeffectx.h.in"
               "${VELLORAN_VST2_SDK_DIR}/pluginterfaces/vst2.x/aeffectx.h" @ONLY)
juce_set_vst2_sdk_path("${VELLORAN_VST2_SDK_DIR}")
