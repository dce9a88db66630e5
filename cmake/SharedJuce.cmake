# SPDX-License-Identifier: AGPL-3.0-or-later
# JUCE's modules that the plug-in and the host tool compile alike, compiled
# once into one static library that both link. A JUCE module is an interface
# library that hands its sources to every target linking it, so each consumer
# used to compile them again. Here the sources move into qarven-juce and the
# module targets keep only their include paths, definitions and system
# libraries.
#
# Left out, because the two sides truly differ there:
# - juce_audio_processors: the host tool compiles it with VST3 hosting on;
# - juce_audio_devices: the host tool's alone (live play);
# - juce_audio_plugin_client: the plug-in's alone.
# On Linux nothing in the modules below reads the plug-in's JucePlugin_*
# settings, JUCE_STANDALONE_APPLICATION or the hosting switches, so one
# compilation is what each side compiled before.
set(QARVEN_SHARED_JUCE_MODULES
    juce_core
    juce_events
    juce_data_structures
    juce_graphics
    juce_gui_basics
    juce_gui_extra
    juce_audio_basics
    juce_audio_formats
    juce_dsp)

add_library(qarven-juce STATIC)
foreach(module IN LISTS QARVEN_SHARED_JUCE_MODULES)
    get_target_property(module_sources ${module} INTERFACE_SOURCES)
    if(NOT module_sources)
        message(FATAL_ERROR "JUCE module ${module} lists no sources to compile once")
    endif()
    target_sources(qarven-juce PRIVATE ${module_sources})
    set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "")
    target_link_libraries(qarven-juce PUBLIC juce::${module})
endforeach()

# The settings both sides build with; the rest are the modules' defaults.
target_compile_definitions(qarven-juce PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    # JUCE 9's Opus reader; the host tool reads Opus itself.
    JUCE_USE_OPUS=0)

target_link_libraries(qarven-juce
    PRIVATE
        juce::juce_recommended_warning_flags
    PUBLIC
        juce::juce_recommended_config_flags
        # Debian's JUCE links the system's image libraries to its own targets only.
        ${QARVEN_JUCE_IMAGE_LIBRARIES})

# Hidden, as the plug-in compiles everything: a plug-in module must not
# export JUCE's symbols to the host that loads it.
set_target_properties(qarven-juce PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
