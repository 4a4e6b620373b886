# The API declarations every plugin compiles against (no link dependency).
add_library(framehost_abi INTERFACE)
target_include_directories(framehost_abi INTERFACE ${PROJECT_SOURCE_DIR}/host/include)
add_library(framehost::abi ALIAS framehost_abi)

# fh_add_plugin(<target> OUTPUT_NAME <file name without lib/.so> SOURCES ... [LIBS ...])
# A loadable plugin module, written to the build's plugin folder and
# installed into the plugin folder beside the installed host library.
function(fh_add_plugin target)
  cmake_parse_arguments(P "" "OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${P_SOURCES})
  target_link_libraries(${target} PRIVATE framehost::abi ${P_LIBS})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${P_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${FH_PLUGIN_DIR}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden)
  install(TARGETS ${target} LIBRARY DESTINATION ${FH_LIBRARY_SUBDIR}/${FH_PLUGIN_SUBDIR})
  set_property(GLOBAL APPEND PROPERTY FH_RUNTIME_TARGETS ${target})
endfunction()

# fh_add_gtest(<target> SOURCES ... [LIBS ...] [DEPENDS plugin targets ...] [LABELS ...])
# A GoogleTest binary linked with the host; each test becomes a ctest case.
# FH_PLUGIN_DIR is defined so tests can load plugins by path.
include(GoogleTest)
function(fh_add_gtest target)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;DEPENDS;LABELS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE framehost GTest::gtest GTest::gtest_main ${T_LIBS})
  target_compile_definitions(${target} PRIVATE FH_PLUGIN_DIR="${FH_PLUGIN_DIR}"
                             FH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(T_DEPENDS)
    add_dependencies(${target} ${T_DEPENDS})
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "FRAMEHOST_PLUGIN_PATH=${FH_PLUGIN_DIR}"
                                  LABELS "${T_LABELS}")
endfunction()

# fh_kernel_sources(<SCALAR|AVX2|AVX512> <files>...)
# The one way fast kernels are built: per-file flags for an instruction-set
# level.  Every kernel file gets -O3 (its loops are written for the
# vectoriser; without fast-math that changes no result); an AVX2 file also
# -mavx2 -mfma, an AVX512 file those and -mavx512f -mavx512dq -mavx512bw
# -mavx512vl, under GCC and clang alike.  A fast file is reached only
# through its installer after the kit's CPU check, and keeps its code in an
# anonymous or level-named namespace so that none of it is shared with
# files of other levels (kernel_isolation checks the objects).
function(fh_kernel_sources level)
  if(level STREQUAL "SCALAR")
    set(flags -O3)
  elseif(level STREQUAL "AVX2")
    set(flags -O3 -mavx2 -mfma)
  elseif(level STREQUAL "AVX512")
    set(flags -O3 -mavx2 -mfma -mavx512f -mavx512dq -mavx512bw -mavx512vl)
  else()
    message(FATAL_ERROR "fh_kernel_sources: level must be SCALAR, AVX2 or AVX512, not '${level}'")
  endif()
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES COMPILE_OPTIONS "${flags}")
endfunction()

# fh_sources(<var> [DIRS <folders>...] [EXCLUDE <files>...])
# The one source rule: every .cpp file in the named folders (relative to
# the current one; default: the current folder itself), without recursion,
# minus the excluded files.  CONFIGURE_DEPENDS: a new file is built by the
# next build without touching CMake.
function(fh_sources var)
  cmake_parse_arguments(S "" "" "DIRS;EXCLUDE" ${ARGN})
  if(NOT S_DIRS)
    set(S_DIRS .)
  endif()
  set(found)
  foreach(dir ${S_DIRS})
    if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
      message(FATAL_ERROR "fh_sources: ${CMAKE_CURRENT_SOURCE_DIR}/${dir} is missing")
    endif()
    cmake_path(APPEND CMAKE_CURRENT_SOURCE_DIR ${dir} "*.cpp" OUTPUT_VARIABLE pattern)
    cmake_path(NORMAL_PATH pattern)
    file(GLOB files CONFIGURE_DEPENDS ${pattern})
    list(APPEND found ${files})
  endforeach()
  foreach(file ${S_EXCLUDE})
    get_filename_component(path ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT path IN_LIST found)
      message(FATAL_ERROR "fh_sources: ${file} is excluded but not there")
    endif()
    list(REMOVE_ITEM found ${path})
  endforeach()
  list(SORT found)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# fh_add_plugin_core(<target> EXCLUDE <the plugin's own files>... [LIBS ...])
# A plugin folder's static library: every source of the folder but the
# plugin's own files, shared by the plugin module and its tests (which see
# the folder's headers).
function(fh_add_plugin_core target)
  cmake_parse_arguments(C "" "" "EXCLUDE;LIBS" ${ARGN})
  fh_sources(sources EXCLUDE ${C_EXCLUDE})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${C_LIBS})
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden)
endfunction()
