# A module is one directory: its sources (outside tests/) form one library, and every tests/*_test.cpp
# becomes a test program registered with CTest. Other .cpp files in tests/ are shared test helpers of
# that module and are linked into each of its test programs. A test program named *_threads_test.cpp
# carries the label "threads" and runs in the ThreadSanitizer build as well.

function(nolix_module name)
    cmake_parse_arguments(M "SHARED" "" "DEPS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "/tests/")
    foreach(excluded ${M_EXCLUDE})
        list(FILTER sources EXCLUDE REGEX "/${excluded}$")
    endforeach()
    if(NOT sources)
        # A module whose sources have not been written yet still links as a dependency.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
        target_link_libraries(${name} INTERFACE ${M_DEPS})
        return()
    elseif(M_SHARED)
        add_library(${name} SHARED ${sources})
    else()
        add_library(${name} STATIC ${sources})
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${M_DEPS})
endfunction()

# nolix_module_tests(<module> [DEPS extra libs] [LABELS labels])
function(nolix_module_tests module)
    cmake_parse_arguments(T "" "" "DEPS;LABELS" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    list(FILTER helpers EXCLUDE REGEX "_test\\.cpp$")
    foreach(test_source ${tests})
        get_filename_component(test_name ${test_source} NAME_WE)
        set(target ${module}_${test_name})
        add_executable(${target} ${test_source} ${helpers})
        target_link_libraries(${target} PRIVATE ${module} ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main
                                                Threads::Threads)
        target_compile_definitions(${target} PRIVATE
            NOLIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
            NOLIX_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
            NOLIX_FIXTURE_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
        # Tests of thread code are named *_threads_test.cpp: they also run in the ThreadSanitizer build.
        set(labels ${module} ${T_LABELS})
        if(test_name MATCHES "_threads_test$")
            list(APPEND labels threads)
        endif()
        # One label made of all names ("gateway-threads"): a list would be split into further property
        # names on its way into the discovered tests. ctest -L takes a regular expression, so
        # "-L gateway" and "-L threads" both select such a test.
        list(JOIN labels "-" labels)
        gtest_discover_tests(${target}
            DISCOVERY_TIMEOUT 60
            PROPERTIES LABELS "${labels}" TIMEOUT 300)
    endforeach()
endfunction()
