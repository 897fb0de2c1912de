# Reads the model records of transport/common/models.def for the files the
# build writes from them: the device description's model entries and the
# manual's model list. Sets, in the caller's scope:
#   VELMO_DESC_MODELS  the ":model" entries of velmo.desc
#   VELMO_MAN_MODELS   "A (default), B, ... or Z" for the manual
#   VELMO_MAN_GROUPS   which models are reversing feeders, feeders, flatbeds
function(velmo_read_model_records def_file)
  file(STRINGS ${def_file} records REGEX "^VELMO_MODEL\\(")
  set(desc "")
  set(names "")
  foreach(group Ardf Adf Flatbed)
    set(group_${group} "")
  endforeach()
  set(paths_Ardf "Flatbed, reversing document feeder (duplex)")
  set(paths_Adf "Flatbed, document feeder")
  set(paths_Flatbed "Flatbed")
  foreach(record IN LISTS records)
    if(NOT record MATCHES "^VELMO_MODEL\\(\"([^\"]+)\", (Ardf|Adf|Flatbed)\\)$")
      message(FATAL_ERROR "models.def: a record is not in the form VELMO_MODEL(\"NAME\", GROUP): ${record}")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(group ${CMAKE_MATCH_2})
    if(desc)
      string(APPEND desc "\n")
    endif()
    string(APPEND desc
      ":model \"${name}\"\n"
      ":interface \"USB Ethernet\"\n"
      ":usbid \"${VELMO_USB_VENDOR_ID}\" \"${VELMO_USB_PRODUCT_ID}\"\n"
      ":status :good\n"
      ":comment \"${paths_${group}}\"\n")
    list(APPEND names "${name}")
    list(APPEND group_${group} "${name}")
  endforeach()
  list(LENGTH names count)
  if(count EQUAL 0)
    message(FATAL_ERROR "models.def holds no model record")
  endif()
  # "A (default), B, C or D": the virtual scanner's default is the first.
  list(POP_FRONT names first)
  set(man "${first} (default)")
  list(POP_BACK names last)
  foreach(name IN LISTS names)
    string(APPEND man ", ${name}")
  endforeach()
  if(last)
    string(APPEND man " or ${last}")
  endif()
  set(groups "")
  foreach(group Ardf Adf Flatbed)
    list(JOIN group_${group} ", " members)
    if(members)
      if(group STREQUAL Ardf)
        string(APPEND groups "0x06 for the reversing\\-feeder models (${members}), ")
      elseif(group STREQUAL Adf)
        string(APPEND groups "0x02 for the feeder models (${members}), ")
      else()
        string(APPEND groups "0 for the flatbed models (${members}), ")
      endif()
    endif()
  endforeach()
  string(REGEX REPLACE ", $" "" groups "${groups}")
  # configure_file ends the file with its own newline.
  string(REGEX REPLACE "\n$" "" desc "${desc}")
  set(VELMO_DESC_MODELS "${desc}" PARENT_SCOPE)
  set(VELMO_MAN_MODELS "${man}" PARENT_SCOPE)
  set(VELMO_MAN_GROUPS "${groups}" PARENT_SCOPE)
endfunction()
