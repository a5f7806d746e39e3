# What 'cmake --install' (and 'make install PREFIX=...') puts on the system:
# the programs, the two libraries with their public headers and pkg-config
# files, the manual pages and the bash completion. 'make uninstall' (the
# uninstall target) removes what the last install wrote.
include(GNUInstallDirs)

# The players are the program targets among these (a player's library may
# carry its name).
set(kor_programs kor)
foreach(p vornplay_app vornplay wendply_app wendply)
  if(TARGET ${p})
    get_target_property(type ${p} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND kor_programs ${p})
    endif()
  endif()
endforeach()
# Installed programs find the installed libraries beside them.
set_target_properties(${kor_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS ${kor_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

foreach(lib korutil vornmake)
  if(NOT TARGET ${lib})
    continue()
  endif()
  install(TARGETS ${lib} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/${lib}/${lib}.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${lib})
  if(lib STREQUAL korutil)
    # korutil.h declares the decoder exports through these two.
    install(FILES ${CMAKE_SOURCE_DIR}/vorn/expand.h ${CMAKE_SOURCE_DIR}/vorn/yuv.h
      DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vorn)
  endif()
  # The .pc file finds the prefix from its own place, so one build installs
  # under any prefix.
  set(KOR_PC_NAME ${lib})
  set(KOR_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(KOR_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
  if(lib STREQUAL korutil)
    set(KOR_PC_DESCRIPTION "KOR media utility library: picture and sound inputs, outputs, palettes, Wender encoding")
  else()
    set(KOR_PC_DESCRIPTION "KOR Vorn encoder and sound-track mixer")
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/kor.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${lib}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${lib}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# Manual pages from the commands' own --help texts.
set(kor_man_dir ${CMAKE_BINARY_DIR}/man)
add_custom_command(OUTPUT ${kor_man_dir}/kor.1
  COMMAND ${CMAKE_COMMAND} -E make_directory ${kor_man_dir}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:kor> help --man-dir ${kor_man_dir}
  DEPENDS kor
  COMMENT "Manual pages of kor")
add_custom_target(kor_man ALL DEPENDS ${kor_man_dir}/kor.1)
install(DIRECTORY ${kor_man_dir}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 FILES_MATCHING PATTERN "*.1")
install(FILES ${CMAKE_SOURCE_DIR}/kor/kor.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME kor)

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt -P ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake)
