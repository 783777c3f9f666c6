# The JUCE modules are compiled once into two static libraries: the model
# part (core, events, data structures, cryptography, graphics), which the
# model libraries and their tests link, and the GUI part (gui_basics), which
# only ui/ and the program link. Linking the module targets directly would
# compile the modules again inside every target.
set(quillon_juce_common_definitions
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_USE_CURL=1
    JUCE_WEB_BROWSER=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)

set(quillon_juce_model_modules
    juce_core juce_events juce_data_structures juce_cryptography juce_graphics)

add_library(quillon_juce_model STATIC)
add_library(quillon::juce_model ALIAS quillon_juce_model)
target_link_libraries(quillon_juce_model
    PRIVATE
        juce::juce_core juce::juce_events juce::juce_data_structures
        juce::juce_cryptography juce::juce_graphics
    PUBLIC
        juce::juce_recommended_config_flags
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        CURL::libcurl Threads::Threads ${CMAKE_DL_LIBS})
target_compile_definitions(quillon_juce_model PUBLIC ${quillon_juce_common_definitions})
foreach(module IN LISTS quillon_juce_model_modules)
    target_compile_definitions(quillon_juce_model PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_include_directories(quillon_juce_model SYSTEM PUBLIC "${JUCE_MODULES_DIR}")

add_library(quillon_juce_gui STATIC)
add_library(quillon::juce_gui ALIAS quillon_juce_gui)
target_link_libraries(quillon_juce_gui
    PRIVATE juce::juce_gui_basics
    PUBLIC quillon_juce_model)
target_compile_definitions(quillon_juce_gui PUBLIC JUCE_MODULE_AVAILABLE_juce_gui_basics=1)

# Warnings for the project's own targets; the toolkit's sources are not ours to fix.
function(quillon_warnings target)
    target_link_libraries(${target} PRIVATE juce::juce_recommended_warning_flags)
endfunction()

# The toolkit loads the X11 libraries with dlopen and unloads them at exit,
# which leaves LeakSanitizer with their own small leaks and no names to
# suppress them by. Sanitizer builds link them directly so they stay loaded.
function(quillon_keep_x11_loaded target)
    if(quillon_sanitize)
        find_package(X11 REQUIRED)
        target_link_libraries(${target} PRIVATE
            -Wl,--no-as-needed X11::X11 X11::Xext X11::Xrandr X11::Xcursor X11::Xinerama -Wl,--as-needed)
    endif()
endfunction()

# A windowed program of the toolkit's, built the way the hub is built (the
# benchmarks' floors are measured against it):
#   quillon_add_window_program(<target> <product name> <version>
#                              SOURCES ... LIBRARIES ...)
function(quillon_add_window_program target productName version)
    cmake_parse_arguments(PARSE_ARGV 3 program "" "" "SOURCES;LIBRARIES")
    juce_add_gui_app(${target} PRODUCT_NAME "${productName}" VERSION "${version}" COMPANY_NAME "VELM")
    target_sources(${target} PRIVATE ${program_SOURCES})
    target_link_libraries(${target} PRIVATE ${program_LIBRARIES})
    quillon_warnings(${target})
    quillon_keep_x11_loaded(${target})
endfunction()

# juce_add_binary_data with an ALIAS quillon::<name>, position-independent
# code, and a rebuild whenever a resource file changes: the toolkit's rule
# depends only on the list of file names, so a redrawn picture would stay
# stale in the build. A change re-runs CMake, which rewrites that list.
function(quillon_add_binary_data target alias)
    cmake_parse_arguments(ARG "" "HEADER_NAME;NAMESPACE" "SOURCES" ${ARGN})
    juce_add_binary_data(${target} HEADER_NAME ${ARG_HEADER_NAME} NAMESPACE ${ARG_NAMESPACE} SOURCES ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    add_library(quillon::${alias} ALIAS ${target})

    foreach(source IN LISTS ARG_SOURCES)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${source}")
    endforeach()
endfunction()
