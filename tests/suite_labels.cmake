# Which configurations run a test, decided by its GoogleTest suite. A parameterized suite is named
# with any instance prefix (Workers/PipelineWorkers counts as PipelineWorkers).
#
# The second inflater (zlib, in make test) runs every test but those of the suites below, which
# never reach the inflater or the deflater: names, patterns, code-page numbers, the progress line,
# usage texts, the output tree and its folders. A new suite runs against both inflaters unless it
# is named here, so a test that inflates is never left out by accident.
set(suites_without_inflater
    # unit
    AsciiLower EqualIgnoringAsciiCase CodePageNumber ConsoleText EntryName PatternOracle PatternRule ShownName
    CopyEscapingControlBytes SourceTable RuleTable ProgressDecision ProgressLine ProgressRendering ProgressReport
    ProgressReportSilent ConsoleOfItsOwn LoneArgument OutputTreeTest DuplicateInFlight ReparsePointOnTheHandle
    WindowsLimit BlockDataRing OutputFolderName ListFileText BlockCache LibraryNames
    # program tests
    Invocation UsageError ProgressLineInAFile ProgressOnATerminal NoLineOnTheTerminal PlantedLinkInOutputFolder
    DashDFolder OutputFolder HostileOutputFolder OutsidePackagePath ListFileEncoding)

# ThreadSanitizer (make test) runs the suites that start a second thread: the pipeline and the
# block compressor with workers, the output tree written from several threads, the block cache and
# the ranges read through it from several threads, and every suite
# that runs the program on a command that uses workers by default (x, t, -d, a, u: every program
# test but the usage texts), the kill and interrupt tests among them, and the mount tests (a server
# of FUSE threads, read by several threads at once).
set(threaded_unit_suites PipelineWorkers PipelineThreads PipelineFaults PipelineHandOff PipelineCores ParallelWalk
    OutputTreeTest DuplicateInFlight BlockCompressor LibraryWalk LibraryFaults LibraryTransaction LibraryPack
    BlockCache SharedReads)
set(single_threaded_program_suites Invocation UsageError)

set(inflating_suites_filter "*")
set(separator "-")
foreach(suite IN LISTS suites_without_inflater)
  string(APPEND inflating_suites_filter "${separator}${suite}.*:*/${suite}.*")
  set(separator ":")
endforeach()

list(JOIN threaded_unit_suites "|" threaded_unit_alternatives)
list(JOIN single_threaded_program_suites "|" single_threaded_alternatives)
set(suite_prefix "^([A-Za-z0-9_]+/)?")

# Adds the label threads to those of the tests in LIST_VARIABLE (a test program's discovered
# tests, known only when ctest runs) that start a second thread; LABEL is their own label.
# gtest_discover_tests takes one label only, so the pair is set afterwards, by name.
function(label_threaded_suites list_variable label)
  set_property(GLOBAL APPEND PROPERTY vondrel_threaded_test_lists "${list_variable}:${label}")
endfunction()

function(write_threaded_suite_labels)
  if(WIN32)
    return()
  endif()
  get_property(lists GLOBAL PROPERTY vondrel_threaded_test_lists)
  set(script "# Written by tests/suite_labels.cmake: the label threads on the tests that start a second thread.\n")
  foreach(entry IN LISTS lists)
    string(REPLACE ":" ";" pair "${entry}")
    list(GET pair 0 list_variable)
    list(GET pair 1 label)
    if(label STREQUAL "unit")
      set(condition "test MATCHES \"${suite_prefix}(${threaded_unit_alternatives})\\\\.\"")
    else()
      set(condition "NOT test MATCHES \"${suite_prefix}(${single_threaded_alternatives})\\\\.\"")
    endif()
    string(APPEND script "foreach(test IN LISTS ${list_variable})\n"
                         "  if(${condition})\n"
                         "    set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${label};threads\")\n"
                         "  endif()\n"
                         "endforeach()\n")
  endforeach()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/threaded_suite_labels.cmake)
  file(WRITE ${file} "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
