# Regenerates the asset tree into OUT and compares it with REF: the same files,
# byte for byte. Run with cmake -P; GEN, FONTS, COPYRIGHT, OUT and REF are set.
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${GEN}" "${FONTS}" "${COPYRIGHT}" "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "assetgen failed with status ${rc}")
endif()

file(GLOB_RECURSE made RELATIVE "${OUT}" "${OUT}/*")
file(GLOB_RECURSE kept RELATIVE "${REF}" "${REF}/*")
list(SORT made)
list(SORT kept)
if(NOT made STREQUAL kept)
  set(extra ${kept})
  list(REMOVE_ITEM extra ${made})
  set(missing ${made})
  list(REMOVE_ITEM missing ${kept})
  message(FATAL_ERROR "data/ holds other files than the generator makes; "
                      "not generated: ${extra}; not committed: ${missing}")
endif()

set(differ "")
foreach(f IN LISTS made)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}/${f}" "${REF}/${f}"
                  RESULT_VARIABLE d)
  if(NOT d EQUAL 0)
    list(APPEND differ "${f}")
  endif()
endforeach()
if(differ)
  message(FATAL_ERROR "regenerated files differ from data/: ${differ}")
endif()
list(LENGTH made n)
message(STATUS "${n} files identical")
