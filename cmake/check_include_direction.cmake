# Fails when an include runs back up the house: from the engine (src/core) to the screens, from the
# shared widgets to the features, or from a lower room of the engine to a higher one; and when one
# feature (the till, the back office) includes the other: what both use lives in src/shared. Each entry
# is a folder under SRC_DIR and the folders its files may include; a folder not listed may include
# anything but what its parents forbid.
set(rooms
  "core/utils=core/utils"
  "core/models=core/models,core/utils"
  "core/database=core/database,core/utils"
  "core/pricing=core/pricing,core/models,core/utils"
  "core=core"
  "shared=core,shared"
  "features/pos=core,shared,features/pos"
  "features/manager=core,shared,features/manager")

file(GLOB_RECURSE files RELATIVE "${SRC_DIR}" "${SRC_DIR}/*.h" "${SRC_DIR}/*.cpp")
set(offending "")
foreach(f ${files})
  # The most specific room holding the file.
  set(allowed "")
  set(room_len 0)
  foreach(entry ${rooms})
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 room)
    list(GET parts 1 targets)
    string(LENGTH "${room}" len)
    if(f MATCHES "^${room}/" AND len GREATER room_len)
      string(REPLACE "," ";" allowed "${targets}")
      set(room_len ${len})
    endif()
  endforeach()
  if(room_len EQUAL 0)
    continue()
  endif()
  file(STRINGS "${SRC_DIR}/${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    # A header beside the file (a moc output, a private header) names no room.
    if(NOT header MATCHES "/" AND NOT EXISTS "${SRC_DIR}/${header}")
      continue()
    endif()
    set(ok FALSE)
    foreach(target ${allowed})
      if(header MATCHES "^${target}/")
        set(ok TRUE)
      endif()
    endforeach()
    if(NOT ok)
      list(APPEND offending "${f}: \"${header}\"")
    endif()
  endforeach()
endforeach()
if(offending)
  string(REPLACE ";" "\n  " text "${offending}")
  message(FATAL_ERROR "An include runs back up from a lower room to a higher one, or across features:\n  ${text}")
endif()
