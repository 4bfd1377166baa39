# Read by cpack when it runs (CPACK_PROJECT_CONFIG_FILE): the package's
# time stamps (every file's time, the archives' own) are one time, so that
# the same commit packs into the same bytes. SOURCE_DATE_EPOCH if the caller
# set it, else the time of the source tree's commit, else (a tree without
# git) the date of the changelog's entry.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(epoch "")
  find_program(git_program git)
  if(git_program)
    execute_process(COMMAND "${git_program}" -C "${CPACK_RUVO_SOURCE_DIR}" log -1 --format=%ct
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(failed)
      set(epoch "")
    endif()
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    file(STRINGS "${CPACK_RUVO_SOURCE_DIR}/packaging/changelog.in" trailer REGEX "^ -- ")
    string(REGEX REPLACE "^ -- .*>  " "" changelog_date "${trailer}")
    execute_process(COMMAND date -u -d "${changelog_date}" +%s
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed OR NOT epoch MATCHES "^[0-9]+$")
      message(FATAL_ERROR "no time for the package: set SOURCE_DATE_EPOCH")
    endif()
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
