# Run by CPack on the staged tree before it packs it: lays the tree out as
# Debian wants it, whatever the install rules put there.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

function(compress path)
  execute_process(COMMAND gzip -9n "${path}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot compress ${path}")
  endif()
endfunction()

# Manual pages are compressed; a page that is a link to another one becomes
# a link to the compressed page.
file(GLOB_RECURSE pages "${root}/share/man/*")
foreach(page IN LISTS pages)
  if(IS_SYMLINK "${page}")
    file(READ_SYMLINK "${page}" target)
    file(REMOVE "${page}")
    file(CREATE_LINK "${target}.gz" "${page}.gz" SYMBOLIC)
  elseif(NOT page MATCHES "\\.gz$")
    compress("${page}")
  endif()
endforeach()

set(docs "${root}/share/doc/${CPACK_PACKAGE_NAME}")
file(COPY ${CPACK_RUVO_DOCS} DESTINATION "${docs}"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
compress("${docs}/changelog")

# What lintian is told to accept, each with its reason (the two static programs).
set(overrides "${root}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
configure_file("${CPACK_RUVO_LINTIAN_OVERRIDES}" "${overrides}/${CPACK_PACKAGE_NAME}" COPYONLY)
file(CHMOD "${overrides}/${CPACK_PACKAGE_NAME}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file(GLOB_RECURSE directories LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(directory IN LISTS directories)
  if(IS_DIRECTORY "${directory}" AND NOT IS_SYMLINK "${directory}")
    file(CHMOD "${directory}" DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
