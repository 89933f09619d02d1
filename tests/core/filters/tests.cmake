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

# The MaxMind DB reader's tests compare with libmaxminddb's own answers.
if(TARGET tst_MaxMindDB)
  target_link_libraries(tst_MaxMindDB PRIVATE PkgConfig::MAXMINDDB)
endif()
if(TARGET tst_AsnDatabase)
  target_link_libraries(tst_AsnDatabase PRIVATE PkgConfig::MAXMINDDB)
endif()
