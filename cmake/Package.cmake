# The Debian package: `cpack -G DEB` in the build folder writes
# framehost_<version>_<arch>.deb, the installed tree under /usr.  The
# libraries the binaries link are found by dpkg-shlibdeps; what is loaded or
# run at run time is named here.
set(CPACK_PACKAGE_NAME framehost)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "frame server for Python scripts, with the travex motion-vector toolkit")
set(CPACK_PACKAGE_DESCRIPTION "framehost runs Python scripts that build graphs of video filters:
the travex motion-vector toolkit (motion-compensated denoising, frame
interpolation, motion blur and masks), frame replacement, text overlay,
morphology, DCT weighting and threshold blur, with Y4M input and output,
resizing on zimg and sources through ffms2.")
set(FH_PACKAGE_MAINTAINER "framehost maintainers <maintainers@framehost.invalid>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${FH_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The host loads ffms2 at run time (core.ffms2.Source); ffmpeg makes the
# demo's sample clip and encodes what --encode asks for.
set(fh_depends libffms2-5 ffmpeg)
if(FH_PYTHON_DEB_DEPENDS)
  list(APPEND fh_depends ${FH_PYTHON_DEB_DEPENDS})
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS python3-distributed)
  # Byte-compiled at installation and cleaned at removal, as Debian's
  # Python packages are.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
      ${CMAKE_CURRENT_LIST_DIR}/debian/prerm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
list(JOIN fh_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
include(CPack)
