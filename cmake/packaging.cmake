# Installing and packaging: both programs go to bin/, and `cpack -G DEB` (the
# `package` target) turns the same install into a Debian package. The
# libraries of the project are static; the package depends on the shared ones
# the programs link (found by dpkg-shlibdeps).
include(GNUInstallDirs)
install(TARGETS kelo-lsp kelo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelo-lsp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "kelo-lsp maintainers <kelo-lsp@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Language server and command-line checker and formatter for Kelo")
set(CPACK_PACKAGE_DESCRIPTION
    "kelo-lsp speaks the Language Server Protocol on standard input and output: diagnostics, completion, hover, navigation, references, symbols and formatting for Kelo source. kelo checks and formats Kelo files from the command line and in CI.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Module resolution runs Cargo when a Kelo file imports a crate.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS cargo)
# The build keeps its debug information; the package does not need it.
set(CPACK_STRIP_FILES ON)
include(CPack)
