# After Launcher links, its resources are appended to it with our own tools, exactly as a
# distributor would patch a finished launcher:
#   "ZIP" 130      the resource archive: resources/archive/ and the themes' fonts packed as a
#                  stored RAR
#   133-139        the placeholder slots, empty
#   "CORVANE" 132  the assistant
#   "SED" 131      the stream editor (tools/stream-editor) as member "sed.exe" of a RAR archive
#   "ICON" 101     the launcher icon (PNG): window icons and the task-bar identity
file(GLOB_RECURSE launcher_archive_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/archive/*)
# The archive is packed from a staged copy that also holds the theme's fonts, taken from the
# Debian package fonts-dejavu-core rather than kept in the repository.
find_file(LAUNCHER_THEME_FONT DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu
          NO_DEFAULT_PATH REQUIRED)
find_file(LAUNCHER_THEME_FONT_BOLD DejaVuSans-Bold.ttf PATHS /usr/share/fonts/truetype/dejavu
          NO_DEFAULT_PATH REQUIRED)
set(launcher_archive_stage ${CMAKE_BINARY_DIR}/resources/archive)
# Every theme folder (theme_*) gets the fonts.
file(GLOB launcher_theme_dirs CONFIGURE_DEPENDS LIST_DIRECTORIES true
     ${CMAKE_SOURCE_DIR}/resources/archive/theme_*)
set(stage_theme_fonts)
foreach(theme_dir IN LISTS launcher_theme_dirs)
  if(IS_DIRECTORY ${theme_dir})
    get_filename_component(theme_name ${theme_dir} NAME)
    set(theme_fonts ${launcher_archive_stage}/${theme_name}/fonts)
    list(APPEND stage_theme_fonts
         COMMAND ${CMAKE_COMMAND} -E make_directory ${theme_fonts}
         COMMAND ${CMAKE_COMMAND} -E copy ${LAUNCHER_THEME_FONT} ${LAUNCHER_THEME_FONT_BOLD}
                 ${theme_fonts})
  endif()
endforeach()
add_custom_target(resource-archive-stage
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${launcher_archive_stage}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/resources/archive
          ${launcher_archive_stage}
  ${stage_theme_fonts}
  COMMENT "Staging the resource archive with the themes' fonts"
  VERBATIM)
set(launcher_icon ${CMAKE_SOURCE_DIR}/resources/icon.png)
set(launcher_archive ${CMAKE_BINARY_DIR}/resources/launcher_resources.rar)
set(launcher_exe $<TARGET_FILE:Launcher>)
set(rtool $<TARGET_FILE:resource-tool>)

add_dependencies(Launcher resource-tool Corvane stream-editor resource-archive-stage)
# Relink (and so re-embed) when anything embedded changes.
set_property(TARGET Launcher APPEND PROPERTY LINK_DEPENDS ${launcher_archive_files}
             ${launcher_icon} ${CMAKE_BINARY_DIR}/Corvane ${CMAKE_BINARY_DIR}/stream-editor)
# The stream editor travels as the one member "sed.exe" of its own archive.
set(stream_editor_stage ${CMAKE_BINARY_DIR}/resources/stream_editor)
set(stream_editor_archive ${CMAKE_BINARY_DIR}/resources/stream_editor.rar)

set(embed_archive_commands)
if(TARGET archive-tool)
  add_dependencies(Launcher archive-tool)
  set(embed_archive_commands
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/resources
      COMMAND ${CMAKE_COMMAND} -E rm -f ${launcher_archive}
      COMMAND $<TARGET_FILE:archive-tool> create-rar ${launcher_archive}
              ${launcher_archive_stage}
      COMMAND ${rtool} replace ${launcher_exe} ZIP 130 ${launcher_archive}
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${stream_editor_stage} ${stream_editor_archive}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${stream_editor_stage}
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:stream-editor> ${stream_editor_stage}/sed.exe
      COMMAND $<TARGET_FILE:archive-tool> create-rar ${stream_editor_archive}
              ${stream_editor_stage}
      COMMAND ${rtool} replace ${launcher_exe} SED 131 ${stream_editor_archive})
else()
  message(WARNING "archive-tool is not available: Launcher is built without its resource archive")
endif()

add_custom_command(TARGET Launcher POST_BUILD
  ${embed_archive_commands}
  COMMAND ${rtool} add-slots ${launcher_exe}
  COMMAND ${rtool} replace ${launcher_exe} CORVANE 132 $<TARGET_FILE:Corvane>
  COMMAND ${rtool} replace ${launcher_exe} ICON 101 ${launcher_icon}
  COMMENT "Embedding the launcher's resources"
  VERBATIM)
