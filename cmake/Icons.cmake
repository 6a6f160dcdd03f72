# Symbol icons. brim_embed_symbol_icons(<target> <table source>) installs the icon package pinned
# in cmake/icons/ into the build tree (scripts/fetch-icons) and compiles into <target> the Qt
# resource "system_symbols" holding exactly the icons that the table names, as
# ":/symbols/<outline|filled>/<icon>.svg". The table lines have the form
#     SystemSymbol{"eye.slash.fill", "eye-off", outline},
# No icon file is kept in the source tree.
set(BRIM_ICONS_DIR "${CMAKE_BINARY_DIR}/icons" CACHE PATH "Folder where the symbol icon package is installed")

function(brim_embed_symbol_icons target table)
  execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch-icons" "${BRIM_ICONS_DIR}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Les icônes des symboles n'ont pas pu être installées dans ${BRIM_ICONS_DIR} : "
                        "la construction a besoin de npm et du registre npm (voir ci-dessus).")
  endif()
  set(icons "${BRIM_ICONS_DIR}/node_modules/@tabler/icons/icons")

  set(entry_pattern "SystemSymbol{\"([^\"]+)\", \"([a-z0-9-]+)\", (outline|filled)},")
  file(STRINGS "${table}" entries REGEX "^ *${entry_pattern}$")
  file(STRINGS "${table}" candidates REGEX "SystemSymbol{\"")
  list(LENGTH entries count)
  list(LENGTH candidates expected)
  if(count EQUAL 0 OR NOT count EQUAL expected)
    message(FATAL_ERROR "${table} : ${expected} lignes de la table des symboles, dont ${count} de la forme "
                        "SystemSymbol{\"nom\", \"icône\", outline|filled},")
  endif()

  set(files "")
  foreach(entry IN LISTS entries)
    string(REGEX MATCH "${entry_pattern}" matched "${entry}")
    set(file "${icons}/${CMAKE_MATCH_3}/${CMAKE_MATCH_2}.svg")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "Symbole \"${CMAKE_MATCH_1}\" : le paquet d'icônes n'a pas de ${CMAKE_MATCH_3}/${CMAKE_MATCH_2}.svg")
    endif()
    list(APPEND files "    <file alias=\"${CMAKE_MATCH_3}/${CMAKE_MATCH_2}.svg\">${file}</file>\n")
  endforeach()
  list(REMOVE_DUPLICATES files)
  string(JOIN "" body ${files})

  set(qrc "${CMAKE_CURRENT_BINARY_DIR}/system_symbols.qrc")
  file(CONFIGURE OUTPUT "${qrc}" @ONLY
       CONTENT "<RCC>\n  <qresource prefix=\"/symbols\">\n${body}  </qresource>\n</RCC>\n")
  target_sources(${target} PRIVATE "${qrc}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${table}" "${PROJECT_SOURCE_DIR}/cmake/icons/package-lock.json")
endfunction()
