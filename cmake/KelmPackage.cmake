# The Debian package of the installed layout (cmake/KelmInstall.cmake), made
# from the built tree by CPack's DEB generator: `cmake --build build/default
# --target package` writes build/default/kelmemail_VERSION_amd64.deb. Its
# Depends come from the libraries the binaries link (dpkg-shlibdeps); the
# private folder is searched for the package's own libraries.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelmemail)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The first Debian revision of this version (data/debian/changelog.in).
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_CONTACT "Quorvel <support@quorvel.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop e-mail search")
set(CPACK_PACKAGE_DESCRIPTION
  "KELM:email.search indexes the mail that the mail programs keep (Internet\n"
  "mailboxes, Outlook Express folders, Outlook .pst and .ost files) and finds\n"
  "messages and their attachments by their words, sender, recipients, subject\n"
  "and date. The tray indexer keeps the indexes up to date at a chosen time.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.quorvel.com/kelm-email-search)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
# The thesaurus module reads WordNet's data; the PDF filter runs pdftotext.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wordnet-base, poppler-utils")
include(CPack)
