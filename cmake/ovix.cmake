# One static library per subsystem folder, made of every .cpp in it.
#
# Each library also gets a program that links the whole library (every object, not only what a
# caller happens to use) against nothing but the libraries it names, so a dependency on a folder
# that is not named (a cycle, a layer reaching up) fails the build. tests/ runs each as a case.
file(WRITE ${CMAKE_BINARY_DIR}/ovix_links_alone.cpp "int main() { return 0; }\n")
function(ovix_subsystem name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(ovix_${name} STATIC ${srcs})
    target_include_directories(ovix_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(ovix_${name} PUBLIC ${ARGN})
    add_executable(ovix_${name}_links_alone ${CMAKE_BINARY_DIR}/ovix_links_alone.cpp)
    target_link_libraries(ovix_${name}_links_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,ovix_${name}>")
    set_property(GLOBAL APPEND PROPERTY OVIX_LINKS_ALONE ovix_${name}_links_alone)
  else()
    add_library(ovix_${name} INTERFACE)
    target_include_directories(ovix_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(ovix_${name} INTERFACE ${ARGN})
  endif()
endfunction()

# Lets tests/<folder>'s unit and integration suites link a program's library and run the
# program (its path in the compile definition `define`). The tests folder is read after apps/,
# so the wiring waits until the whole project is configured.
function(ovix_program_tests folder program library define)
  # A deferred call reads its arguments when it runs, so they are written into it now.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL \
    ovix_wire_program_tests [[${folder}]] [[${program}]] [[${library}]] [[${define}]])")
endfunction()
function(ovix_wire_program_tests folder program library define)
  foreach(t ovix_unit_${folder} ovix_integration_${folder} ovix_gui_${folder})
    if(TARGET ${t})
      add_dependencies(${t} ${program})
      target_link_libraries(${t} PRIVATE ${library})
      target_compile_definitions(${t} PRIVATE ${define}="$<TARGET_FILE:${program}>")
    endif()
  endforeach()
endfunction()
