# Install rules and the exported package: find_package(PELMWebGroup) gives
# PELMWebGroup::PELMWebGroup (the library) and PELMWebGroup::KORFramework
# (the platform layer it calls).
include(CMakePackageConfigHelpers)

install(TARGETS KORFramework PELMWebGroup EXPORT PELMWebGroupTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

file(GLOB PELMWEB_PUBLIC_HEADERS "${PROJECT_SOURCE_DIR}/framework/*.h")
foreach(dir IN LISTS PELMWEB_LIBRARY_DIRS)
  file(GLOB headers "${PROJECT_SOURCE_DIR}/${dir}/*.h")
  list(APPEND PELMWEB_PUBLIC_HEADERS ${headers})
endforeach()
install(FILES ${PELMWEB_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/PELMWebGroup)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/catalogs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/pelmweb/catalogs
  FILES_MATCHING PATTERN "*.catalog")
# The example scripts and their models, to try an installed tool on.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/pelmweb/examples
  PATTERN "make-models.py" EXCLUDE)

install(EXPORT PELMWebGroupTargets NAMESPACE PELMWebGroup::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/PELMWebGroup)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PELMWebGroupConfig.cmake.in
  ${PROJECT_BINARY_DIR}/PELMWebGroupConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/PELMWebGroup)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/PELMWebGroupConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/PELMWebGroupConfig.cmake ${PROJECT_BINARY_DIR}/PELMWebGroupConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/PELMWebGroup)
