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
