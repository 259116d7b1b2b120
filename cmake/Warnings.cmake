# The warnings our own code compiles with: every target of ours (engine,
# plug-in sources, tools, writers, tests, benchmarks, fuzzers) takes them
# through velloran_warnings. JUCE's modules and the plug-in SDKs are included
# as system headers (see plugin/CMakeLists.txt), so that what they warn about
# stays out of the build's output.
set(VELLORAN_WARNING_FLAGS -Wall -Wextra -Wshadow)

function(velloran_warnings target)
    target_compile_options(${target} PRIVATE ${VELLORAN_WARNING_FLAGS})
endfunction()
