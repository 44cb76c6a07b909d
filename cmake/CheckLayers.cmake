# Checks every #include "..." of the product's sources against the layers: dependencies point one
# way, down this list, and each folder may include its own headers and those of the layers below it
# that it is allowed. The compiler's single include root would accept any include; this check does
# not. Run as: cmake -DROOT=<source tree> -P CheckLayers.cmake (fails with the list of offences).

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
    message(FATAL_ERROR "ROOT names the source tree to check")
endif()

# Layer, then the layers its files may include (its own first, separated by commas). Longer folder
# names come before the folders that contain them, so a file belongs to the deepest layer holding it.
set(layers
    "framework/editor/x11" "framework/editor/x11,framework/editor,framework/core,platform"
    "framework/editor/win32" "framework/editor/win32,framework/editor,framework/core,platform"
    "framework/editor" "framework/editor,framework/core,platform"
    "framework/core" "framework/core,platform"
    "platform" "platform"
    "filters" "filters,platform"
    "models" "models,filters,platform"
    "audiopath" "audiopath,models,filters,platform"
    "groups" "groups,platform"
    "plugin" "plugin,audiopath,framework/core,framework/editor,groups,models,filters,platform"
    "vst3" "vst3,plugin,framework/core,framework/editor,framework/editor/x11,framework/editor/win32,groups,models,filters,platform"
    "aax" "aax,plugin,framework/core,framework/editor,groups,models,filters,platform"
)
# Folders of the project an include may name; anything else (the SDK, the system) is not ours.
set(project_folders aax audiopath filters framework groups models platform plugin resources tests tools vst3)

list(LENGTH layers layer_items)
math(EXPR last_layer "${layer_items} / 2 - 1")

# The layer a path (relative to the tree) lies in, or "" when none.
function(layer_of path result)
    set(found "")
    foreach(i RANGE ${last_layer})
        math(EXPR at "${i} * 2")
        list(GET layers ${at} layer)
        string(LENGTH "${layer}/" length)
        string(SUBSTRING "${path}" 0 ${length} head)
        if(head STREQUAL "${layer}/")
            set(found "${layer}")
            break()
        endif()
    endforeach()
    set(${result} "${found}" PARENT_SCOPE)
endfunction()

function(allowed_of layer result)
    foreach(i RANGE ${last_layer})
        math(EXPR at "${i} * 2")
        list(GET layers ${at} name)
        if(name STREQUAL layer)
            math(EXPR next "${at} + 1")
            list(GET layers ${next} allowed)
            string(REPLACE "," ";" allowed "${allowed}")
            set(${result} "${allowed}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

set(offences "")
set(checked 0)
file(GLOB_RECURSE sources RELATIVE ${ROOT}
     ${ROOT}/platform/* ${ROOT}/filters/* ${ROOT}/models/* ${ROOT}/audiopath/* ${ROOT}/framework/*
     ${ROOT}/groups/* ${ROOT}/plugin/* ${ROOT}/vst3/* ${ROOT}/aax/*)
foreach(source ${sources})
    if(NOT source MATCHES "\\.(h|cpp|inc|in)$")
        continue()
    endif()
    layer_of("${source}" layer)
    if(layer STREQUAL "")
        continue()
    endif()
    allowed_of("${layer}" allowed)
    file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line ${includes})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" target "${line}")
        string(REGEX REPLACE "/.*" "" folder "${target}")
        if(NOT folder IN_LIST project_folders)
            continue()
        endif()
        math(EXPR checked "${checked} + 1")
        layer_of("${target}" target_layer)
        if(target_layer STREQUAL "" OR NOT target_layer IN_LIST allowed)
            list(APPEND offences "${source} (${layer}) includes ${target}")
        endif()
    endforeach()
endforeach()

if(offences)
    list(JOIN offences "\n  " text)
    message(FATAL_ERROR "Includes against the layers:\n  ${text}")
endif()
message(STATUS "${checked} includes follow the layers")
