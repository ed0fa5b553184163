# The main window (library tessaro_window, every window source, no main) and the tessaro program.
# The decode, shortening and update subsystems add their window handlers to tessaro_window
# from decode/gui, net/gui and update/gui with target_sources.
find_package(CURL REQUIRED)

add_library(tessaro_window STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/application.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/application.h
  ${CMAKE_CURRENT_SOURCE_DIR}/change_log.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/change_log.h
  ${CMAKE_CURRENT_SOURCE_DIR}/generate_command.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/main_window.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/main_window.h
  ${CMAKE_CURRENT_SOURCE_DIR}/picture_box.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/picture_box.h
  ${CMAKE_CURRENT_SOURCE_DIR}/save_command.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/status.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/status.h
  ${CMAKE_CURRENT_SOURCE_DIR}/window_controls.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window_controls.h
  ${CMAKE_CURRENT_SOURCE_DIR}/watermark_handlers.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window_commands.cpp
)
target_include_directories(tessaro_window PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tessaro_window PUBLIC
  tessaro_settings tessaro_picture tessaro_resources tessaro_encoder tessaro_strings
  Qt6::Widgets CURL::libcurl)

add_executable(tessaro ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(tessaro PRIVATE tessaro_window)
