# SPDX-License-Identifier: AGPL-3.0-or-later
# Where JUCE comes from (the version in cmake/juce-version.env), and our
# fixes to it.
#
# - By default, the tree scripts/setup.sh unpacks (QARVEN_JUCE_DIR): Debian's
#   JUCE source package as it is.
# - QARVEN_SYSTEM_JUCE: the JUCE that Debian's juce-modules-source installs
#   (find_package), as a distribution builds us.
# Either way our patches (patches/juce/) are applied here, at configure time:
# the one route every build takes, the developer's, the sanitizers', the
# cross build and the Debian package. The modules they touch are copied into
# the build tree and patched there; every other module is linked in
# unchanged, so all of JUCE is seen through one modules folder and each header
# has one path. Neither JUCE tree is ever written to. (QARVEN_PATCH_JUCE=OFF
# builds JUCE as it comes, for comparing.)

file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/juce-version.env" qarven_juce_line REGEX "^JUCE_DEBIAN_VERSION=")
string(REGEX REPLACE "^JUCE_DEBIAN_VERSION=([^+]+).*" "\\1" QARVEN_JUCE_VERSION "${qarven_juce_line}")

option(QARVEN_SYSTEM_JUCE "Build against the system's JUCE ${QARVEN_JUCE_VERSION} (Debian's juce-modules-source)" OFF)
option(QARVEN_PATCH_JUCE "Apply patches/juce/ to build-local copies of the JUCE modules they touch" ON)

if(QARVEN_SYSTEM_JUCE)
    # JUCE's package accepts one exact version only; the releases carry 8.0.6
    # (Debian 13) or JUCE 9 (unstable), which QARVEN builds against alike.
    find_package(JUCE CONFIG REQUIRED)
    if(JUCE_VERSION VERSION_LESS QARVEN_JUCE_VERSION OR JUCE_VERSION VERSION_GREATER_EQUAL 10)
        message(FATAL_ERROR "The system's JUCE is ${JUCE_VERSION}; QARVEN builds against ${QARVEN_JUCE_VERSION} up to 9.x")
    endif()
    set(qarven_juce_modules_dir "${JUCE_MODULES_DIR}")
else()
    set(QARVEN_JUCE_DIR "${PROJECT_SOURCE_DIR}/third_party/juce-${QARVEN_JUCE_VERSION}" CACHE PATH "Unpacked JUCE 8 tree (scripts/setup.sh)")
    if(NOT EXISTS "${QARVEN_JUCE_DIR}/CMakeLists.txt")
        message(FATAL_ERROR "JUCE not found at ${QARVEN_JUCE_DIR}: run scripts/setup.sh first")
    endif()
    add_subdirectory("${QARVEN_JUCE_DIR}" juce EXCLUDE_FROM_ALL)
    set(qarven_juce_modules_dir "${QARVEN_JUCE_DIR}/modules")
endif()

# Debian's JUCE links the system's image libraries to its own targets only,
# under a name that JUCE 9 changed.
if(TARGET juce::pkgconfig_JUCE_DEBIAN_graphics_DEPS)
    set(QARVEN_JUCE_IMAGE_LIBRARIES juce::pkgconfig_JUCE_DEBIAN_graphics_DEPS)
else()
    set(QARVEN_JUCE_IMAGE_LIBRARIES juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

if(NOT QARVEN_PATCH_JUCE)
    return()
endif()

file(GLOB qarven_juce_patches "${PROJECT_SOURCE_DIR}/patches/juce/*.patch")
list(SORT qarven_juce_patches)
set(patched_modules "")
foreach(patch_file IN LISTS qarven_juce_patches)
    file(STRINGS "${patch_file}" targets REGEX "^\\+\\+\\+ b/modules/[^/]+/")
    foreach(line IN LISTS targets)
        string(REGEX REPLACE "^\\+\\+\\+ b/modules/([^/]+)/.*" "\\1" module "${line}")
        list(APPEND patched_modules "${module}")
    endforeach()
endforeach()
list(REMOVE_DUPLICATES patched_modules)

# Made again only when the patches or the JUCE they apply to change, so a
# reconfigure does not recompile the copies.
set(overlay "${CMAKE_BINARY_DIR}/juce-patched")
set(stamp_text "${qarven_juce_modules_dir}\n")
foreach(patch_file IN LISTS qarven_juce_patches)
    file(SHA256 "${patch_file}" digest)
    string(APPEND stamp_text "${digest}\n")
endforeach()
set(old_stamp "")
if(EXISTS "${overlay}/stamp")
    file(READ "${overlay}/stamp" old_stamp)
endif()
if(NOT old_stamp STREQUAL stamp_text)
    file(REMOVE_RECURSE "${overlay}")
    file(MAKE_DIRECTORY "${overlay}/modules")
    file(GLOB entries RELATIVE "${qarven_juce_modules_dir}" "${qarven_juce_modules_dir}/*")
    foreach(entry IN LISTS entries)
        if(entry IN_LIST patched_modules)
            file(COPY "${qarven_juce_modules_dir}/${entry}" DESTINATION "${overlay}/modules")
        else()
            file(CREATE_LINK "${qarven_juce_modules_dir}/${entry}" "${overlay}/modules/${entry}" SYMBOLIC)
        endif()
    endforeach()
    foreach(patch_file IN LISTS qarven_juce_patches)
        execute_process(COMMAND patch -d "${overlay}" -p1 --forward --no-backup-if-mismatch -s -i "${patch_file}"
                        RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
        if(failed)
            message(FATAL_ERROR "${patch_file} does not apply to the JUCE in ${qarven_juce_modules_dir}:\n${out}")
        endif()
    endforeach()
    file(WRITE "${overlay}/stamp" "${stamp_text}")
endif()
message(STATUS "JUCE: ${patched_modules} patched in ${overlay}/modules")

# Every JUCE target that names a module path now names the same path in the
# overlay.
get_property(module_targets GLOBAL PROPERTY _juce_module_names)
list(APPEND module_targets juce_audio_plugin_client_VST3)
foreach(target IN LISTS module_targets)
    foreach(property INTERFACE_SOURCES INTERFACE_INCLUDE_DIRECTORIES
                     INTERFACE_JUCE_MODULE_SOURCES INTERFACE_JUCE_MODULE_HEADERS INTERFACE_JUCE_MODULE_PATH)
        get_target_property(value ${target} ${property})
        if(value)
            string(REPLACE "${qarven_juce_modules_dir}" "${overlay}/modules" value "${value}")
            set_property(TARGET ${target} PROPERTY ${property} "${value}")
        endif()
    endforeach()
endforeach()
