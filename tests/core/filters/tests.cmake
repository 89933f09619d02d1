# libgeoip serves as the oracle of the country reader's tests; the program
# itself does not link it.
if(GEOIP_FOUND)
  foreach(target tst_GeoIP tst_cmdCountry)
    if(TARGET ${target})
      target_link_libraries(${target} PRIVATE PkgConfig::GEOIP)
      target_compile_definitions(${target} PRIVATE VEXLUNE_GEOIP_ORACLE)
    endif()
  endforeach()
endif()
