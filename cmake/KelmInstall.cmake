# The installed layout, as Debian has it (CMAKE_INSTALL_PREFIX, /usr in the
# package): the two programs in bin/; the libraries, the engine's modules and
# the trial helper in the private folder lib/kelmemail/, each finding the
# others through its RUNPATH; the read-only data (the common words, the help
# page) in share/kelmemail/; the desktop entries, the icon and the AppStream
# file where the desktop looks for them; the manual pages. The engine loads its modules by name
# from the folder of libkelmplat.so, so they only need to lie beside it.

set(KELM_PROGRAMS KELMemail KELMemailIndexer)
set(KELM_PRIVATE_TARGETS KELM632 KELMU632 kelmplat_shared KELMPDF3 kelm-trial)
if(TARGET KELMwnet)
  list(APPEND KELM_PRIVATE_TARGETS KELMwnet)
endif()

set_target_properties(${KELM_PROGRAMS} PROPERTIES INSTALL_RPATH "$ORIGIN/${KELM_INSTALLED_LIB_DIR}")
set_target_properties(${KELM_PRIVATE_TARGETS} PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS ${KELM_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# No development files: the name link (libkelmplat.so) stays out, nothing links
# against the private folder.
install(TARGETS ${KELM_PRIVATE_TARGETS}
  RUNTIME DESTINATION ${KELM_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${KELM_INSTALL_LIBDIR} NAMELINK_SKIP)

install(FILES data/KELM.CWD app/search/help/KELMemail.html DESTINATION ${KELM_INSTALL_DATADIR})

set(KELM_APP_ID com.quorvel.kelmemail)
set(KELM_DESKTOP ${PROJECT_SOURCE_DIR}/data/desktop)
install(FILES ${KELM_DESKTOP}/${KELM_APP_ID}.desktop ${KELM_DESKTOP}/${KELM_APP_ID}.indexer.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KELM_DESKTOP}/${KELM_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${KELM_DESKTOP}/${KELM_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The fixed sizes of the hicolor theme, rendered from the scalable icon.
find_program(KELM_RSVG_CONVERT rsvg-convert)
if(KELM_RSVG_CONVERT)
  set(icons)
  foreach(size 16 22 24 32 48 64 128 256)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${KELM_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${KELM_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${KELM_DESKTOP}/${KELM_APP_ID}.svg
      DEPENDS ${KELM_DESKTOP}/${KELM_APP_ID}.svg VERBATIM)
    list(APPEND icons ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(kelm_icons ALL DEPENDS ${icons})
else()
  message(STATUS "rsvg-convert not found (librsvg2-bin): only the scalable icon is installed")
endif()

# What Debian's policy asks of every package: the copyright file, the
# changelog and a manual page of each program, the last two compressed as
# dpkg-deb expects (gzip -9n: no name, no time).
set(KELM_GZIPPED)
function(kelm_gzipped in out)
  add_custom_command(OUTPUT ${out} COMMAND gzip -9n -c ${in} > ${out} DEPENDS ${in} VERBATIM)
  set(KELM_GZIPPED ${KELM_GZIPPED} ${out} PARENT_SCOPE)
endfunction()
configure_file(data/debian/changelog.in ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
kelm_gzipped(${CMAKE_BINARY_DIR}/package/changelog ${CMAKE_BINARY_DIR}/package/changelog.Debian.gz)
install(FILES data/debian/copyright ${CMAKE_BINARY_DIR}/package/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelmemail)
foreach(program ${KELM_PROGRAMS})
  kelm_gzipped(${PROJECT_SOURCE_DIR}/data/man/${program}.1 ${CMAKE_BINARY_DIR}/package/${program}.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/package/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(kelm_package_docs ALL DEPENDS ${KELM_GZIPPED})
