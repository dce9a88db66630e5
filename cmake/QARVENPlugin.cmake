# SPDX-License-Identifier: AGPL-3.0-or-later
# The plug-in target and its settings. Hosts find saved projects again by the
# class identifiers derived from these codes, so none of them may change.
juce_add_plugin(QARVEN
    PRODUCT_NAME "QARVEN"
    BUNDLE_ID com.velkaudio.qarven
    COMPANY_NAME "Velk Audio Engineering"
    COMPANY_WEBSITE ""
    COMPANY_EMAIL ""
    PLUGIN_MANUFACTURER_CODE VlkA
    PLUGIN_CODE Qrvn
    VERSION ${PROJECT_VERSION}
    FORMATS VST3
    VST3_CATEGORIES Fx Modulation
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_AUTO_MANIFEST TRUE)

set(qarven_plugin_sources
    ${PROJECT_SOURCE_DIR}/Source/plugin/PluginProcessor.cpp
    ${PROJECT_SOURCE_DIR}/Source/plugin/Parameters.cpp
    ${PROJECT_SOURCE_DIR}/Source/state/PresetState.cpp
    ${PROJECT_SOURCE_DIR}/Source/state/StateBlock.cpp
    ${PROJECT_SOURCE_DIR}/Source/engine/ChorusProcessing.cpp
    ${PROJECT_SOURCE_DIR}/Source/engine/RestingPath.cpp
    ${PROJECT_SOURCE_DIR}/Source/engine/WetPath.cpp
    ${PROJECT_SOURCE_DIR}/Source/engine/WetPathSetup.cpp
    ${PROJECT_SOURCE_DIR}/Source/math/Kernels.cpp
    ${PROJECT_SOURCE_DIR}/Source/math/KernelChoice.cpp
    ${PROJECT_SOURCE_DIR}/Source/math/CorrectRounding.cpp
    ${PROJECT_SOURCE_DIR}/Source/math/KnownValues.cpp
    ${PROJECT_SOURCE_DIR}/Source/math/MultiPrecision.cpp
    ${PROJECT_SOURCE_DIR}/Source/engine/Oversampler.cpp
    ${PROJECT_SOURCE_DIR}/Source/engine/HalfBandTaps.cpp
    ${PROJECT_SOURCE_DIR}/Source/editor/PluginEditor.cpp
    ${PROJECT_SOURCE_DIR}/Source/editor/EditorInteraction.cpp)
target_sources(QARVEN PRIVATE ${qarven_plugin_sources})

# Every file includes by its path from Source/ ("engine/DelayLines.h"), so
# an include says which folder it reaches into.
target_include_directories(QARVEN PRIVATE "${PROJECT_SOURCE_DIR}/Source")

target_compile_definitions(QARVEN
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_VST3_CAN_REPLACE_VST2=0)

juce_add_binary_data(QARVENBinaryData
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES
        ${PROJECT_SOURCE_DIR}/Resources/faceplate.png
        ${PROJECT_SOURCE_DIR}/Resources/treadle.png
        ${PROJECT_SOURCE_DIR}/Resources/treadle-up.png
        ${PROJECT_SOURCE_DIR}/Resources/treadle-down.png
        ${PROJECT_SOURCE_DIR}/Resources/knob.png
        ${PROJECT_SOURCE_DIR}/Resources/led-strip.png
        ${PROJECT_SOURCE_DIR}/Resources/mix-knob.png
        ${PROJECT_SOURCE_DIR}/Resources/preset-letters.png
        ${PROJECT_SOURCE_DIR}/Resources/preset-active.png
        ${PROJECT_SOURCE_DIR}/Resources/write-armed.png)

target_link_libraries(QARVEN
    PRIVATE
        QARVENBinaryData
        qarven-juce
        juce::juce_audio_processors
        juce::juce_dsp
        juce::juce_recommended_warning_flags
    PUBLIC
        juce::juce_recommended_config_flags)

# The engine's output is exact to the last bit: its files never let the
# compiler fuse a multiply and an add, whatever instruction set a build enables.
set_source_files_properties(
    ${PROJECT_SOURCE_DIR}/Source/engine/ChorusProcessing.cpp
    ${PROJECT_SOURCE_DIR}/Source/engine/RestingPath.cpp
    ${PROJECT_SOURCE_DIR}/Source/engine/WetPath.cpp
    ${PROJECT_SOURCE_DIR}/Source/engine/WetPathSetup.cpp
    ${PROJECT_SOURCE_DIR}/Source/math/Kernels.cpp
    ${PROJECT_SOURCE_DIR}/Source/math/CorrectRounding.cpp
    ${PROJECT_SOURCE_DIR}/Source/engine/Oversampler.cpp
    PROPERTIES COMPILE_OPTIONS -ffp-contract=off)

# The kernels (and the wet path, where named) again for processors with AVX2
# and FMA, and with AVX-512, chosen at run time (Source/math/Kernels.h).
# Contraction stays off there too: where a kernel fuses a multiply and an
# add, it says so.
function(qarven_kernels_for target namespace)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;OPTIONS;DEFINITIONS")
    add_library(${target} OBJECT ${arg_SOURCES})
    target_compile_options(${target} PRIVATE ${arg_OPTIONS} -ffp-contract=off)
    target_compile_definitions(${target} PRIVATE QARVEN_KERNELS=${namespace} ${arg_DEFINITIONS})
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/Source")
    target_sources(QARVEN PRIVATE $<TARGET_OBJECTS:${target}>)
endfunction()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    qarven_kernels_for(QARVENKernelsAVX2 avx2
        SOURCES ${PROJECT_SOURCE_DIR}/Source/math/Kernels.cpp ${PROJECT_SOURCE_DIR}/Source/engine/WetPath.cpp
        OPTIONS -mavx2 -mfma)
    qarven_kernels_for(QARVENKernelsAVX512 avx512
        SOURCES ${PROJECT_SOURCE_DIR}/Source/math/Kernels.cpp
        OPTIONS -mavx512f -mavx512dq -mavx2 -mfma
        DEFINITIONS QARVEN_WIDE_512)
endif()

# Our own files at -O3 whatever the build type asks for (a distribution's
# build passes its own -O2): the same bits, and less time per block. JUCE's
# files, compiled into the same target, keep the build's level; so does
# everything under QARVEN_O3=OFF (a package build with DEB_BUILD_OPTIONS=noopt).
option(QARVEN_O3 "Compile QARVEN's own plug-in code at -O3 whatever the build type" ON)
if(QARVEN_O3)
    # A source's options follow the target's and the build type's, so this
    # -O3 is the last level the compiler reads. The AVX2 kernels are these
    # files too.
    set_property(SOURCE ${qarven_plugin_sources} APPEND PROPERTY COMPILE_OPTIONS -O3)
endif()

if(QARVEN_LTO)
    target_link_libraries(QARVEN PUBLIC juce::juce_recommended_lto_flags)
endif()

# Tests and benchmarks link the compiled shared code instead of
# compiling JUCE a second time; they take its include paths and definitions.
add_library(QARVENShared INTERFACE)
target_link_libraries(QARVENShared INTERFACE QARVEN QARVENBinaryData)
target_include_directories(QARVENShared INTERFACE
    "${PROJECT_SOURCE_DIR}/Source"
    $<TARGET_PROPERTY:QARVEN,INCLUDE_DIRECTORIES>)
target_compile_definitions(QARVENShared INTERFACE $<TARGET_PROPERTY:QARVEN,COMPILE_DEFINITIONS>)

# Hosts look up only the entry points; everything else stays inside the module.
target_link_options(QARVEN_VST3 PRIVATE "-Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/vst3-exports.map")
set_property(TARGET QARVEN_VST3 APPEND PROPERTY LINK_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/vst3-exports.map")

# Under ThreadSanitizer the runtime lives in the program that loads the
# module (the tests, the host tool, the manifest helper), all built with it.
if(QARVEN_SANITIZE MATCHES "thread")
    target_link_options(QARVEN_VST3 PRIVATE "LINKER:-z,undefs")
endif()
