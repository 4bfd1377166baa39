# Turns data/n64-titles.tsv into the C++ table of mempak/titles.cc:
#   cmake -DIN=n64-titles.tsv -DOUT=titles_table.inc -P titles.cmake
# Every line that is not a comment, and not the heading, must be
# "ID<tab>yes|no<tab>TITLE", the IDs in ascending order (find_game_title
# searches the table by halves); anything else stops the build.
file(STRINGS "${IN}" lines ENCODING UTF-8)
set(table "// Generated from n64-titles.tsv by mempak/titles.cmake: do not edit.\n")
foreach(line IN LISTS lines)
  if(line MATCHES "^#" OR line STREQUAL "id\tcpak\ttitle" OR line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^([A-Z0-9][A-Z0-9][A-Z0-9])\t(yes|no)\t([^\t\"\\\\]+)$")
    message(FATAL_ERROR "${IN}: not an ID, yes|no and a title: '${line}'")
  endif()
  if(DEFINED previous AND NOT CMAKE_MATCH_1 STRGREATER previous)
    message(FATAL_ERROR "${IN}: '${CMAKE_MATCH_1}' after '${previous}': the IDs must ascend")
  endif()
  set(previous "${CMAKE_MATCH_1}")
  set(uses "false")
  if(CMAKE_MATCH_2 STREQUAL "yes")
    set(uses "true")
  endif()
  string(APPEND table "    {\"${CMAKE_MATCH_1}\", ${uses}, \"${CMAKE_MATCH_3}\"},\n")
endforeach()
file(WRITE "${OUT}" "${table}")
