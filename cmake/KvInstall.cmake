# The installed tree: cmake --install <build> --prefix <folder> lays the
# programs, libraries, plug-in and data out the way the build tree has them,
#   bin/veltoambrel5, bin/Bindora2 (the launcher)
#   lib/libkviAmbrel50.so, libkvImageIO.so, libkvAmbrelPlugin.so,
#   libkvieffecta11.so (the custom-mask library),
#   kvBindoraAperture.so (the photo library's edit plug-in)
#   share/Ambrel 5/Filters (the scrambled scripts), share/Ambrel 5/Presets,
#   share/samples, share/Ambrel 5/Velto Ambrel 5.app (the editor's entry for
#   the launchers: a relative link to bin/veltoambrel5 and its manifest)
# so the installed editor finds its libraries in ../lib and its data root in
# ../share beside its own folder (VELTO_DATA_ROOT still takes precedence).
# The prefix is meant to be a folder of the editor's own, such as
# /opt/veltoambrel5.

if(TARGET veltoambrel5)
  set_target_properties(veltoambrel5 PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
  install(TARGETS veltoambrel5 RUNTIME DESTINATION bin)
endif()

if(TARGET Bindora2)
  install(TARGETS Bindora2 RUNTIME DESTINATION bin)
endif()

foreach(lib kviAmbrel50 kvImageIO kvAmbrelPlugin kvBindoraAperture kvieffecta11)
  if(TARGET ${lib})
    install(TARGETS ${lib} LIBRARY DESTINATION lib)
  endif()
endforeach()
# The custom-mask library links the imaging library beside it.
if(TARGET kvieffecta11)
  set_target_properties(kvieffecta11 PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()

# The data root: installed data of the source tree, then what the build
# generates into its own share/ folder.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/share/ DESTINATION share)
install(DIRECTORY ${CMAKE_BINARY_DIR}/share/ DESTINATION share)
