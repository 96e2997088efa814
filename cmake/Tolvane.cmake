# Project-wide build settings and small helpers.

if(TOLVANE_WERROR)
  add_compile_options(-Wall -Wextra -Werror)
else()
  add_compile_options(-Wall -Wextra)
endif()

if(TOLVANE_SANITIZE)
  # -O1 with line tables only: the sanitizers still name every file and line, and
  # an instrumented build compiles in less than half the time of -O2 -g.
  add_compile_options(-O1 -g1 -fsanitize=${TOLVANE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${TOLVANE_SANITIZE})
endif()

if(TOLVANE_FUZZ)
  # Every library a fuzz target links carries libFuzzer's coverage and the
  # sanitizers, so the fuzzer is guided by the code under test, not only by its
  # harness; the targets themselves link the fuzzer's runtime (fuzz/).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# Installs a man page compressed, as Debian keeps them (gzip -n: no time stamp,
# so the same page gives the same bytes). page: a file of the current folder
# named NAME.SECTION.
function(tolvane_install_man_page page)
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\." "" section ${name})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND gzip -9nc ${CMAKE_CURRENT_SOURCE_DIR}/${page} > ${out}
    DEPENDS ${page}
    VERBATIM)
  string(REPLACE "." "_" target ${name})
  add_custom_target(man_${target} ALL DEPENDS ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()

# Adds a folder only once it has a CMakeLists.txt, so subsystems can arrive one by one.
function(tolvane_optional_subdirectory dir)
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt (one per subsystem).
function(tolvane_add_subfolders)
  file(GLOB dirs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir IN LISTS dirs)
    tolvane_optional_subdirectory(${dir})
  endforeach()
endfunction()

# tolvane_test(NAME name SOURCES ... LIBS ... LABELS label [TIMEOUT s] [SERIAL])
# One label per program: unit, threaded (unit tests that also run under
# ThreadSanitizer), widget (Qt offscreen), widget-threaded (widget tests that
# drive real workers, so they run under ThreadSanitizer too; `ctest -L` takes a
# pattern, so both -L widget and -L threaded select them), lab (root, own
# network namespaces).
# One GoogleTest program registered with ctest; each gtest case becomes a ctest test.
if(TOLVANE_TESTS)
  include(GoogleTest)
  find_package(GTest REQUIRED)
endif()
# Every program labelled threaded, so the ThreadSanitizer pass builds only those.
add_custom_target(threaded_tests)
function(tolvane_test)
  if(NOT TOLVANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;TIMEOUT;COST" "SOURCES;LIBS;LABELS" ${ARGN})
  # A build without some subsystems (the engine-only sanitizer build) skips the
  # tests of what it did not build.
  foreach(lib IN LISTS T_LIBS)
    if(lib MATCHES "^(tolvane_|Qt6::)" AND NOT TARGET ${lib})
      return()
    endif()
  endforeach()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(T_LABELS MATCHES "threaded")
    add_dependencies(threaded_tests ${T_NAME})
  endif()
  set(extra "")
  if(T_LABELS MATCHES "widget")
    set(extra ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  endif()
  # ctest starts the costliest tests first: a long test that mostly waits
  # then runs beside the others instead of after them.
  if(T_COST)
    list(APPEND extra COST ${T_COST})
  endif()
  gtest_discover_tests(${T_NAME}
    PROPERTIES LABELS ${T_LABELS} TIMEOUT ${T_TIMEOUT} ${extra}
    DISCOVERY_TIMEOUT 60)
endfunction()
