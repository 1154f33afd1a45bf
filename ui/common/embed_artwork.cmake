# Writes the SVG artwork into a header as raw string literals.
file(READ ${ICON} icon)
file(READ ${SPLASH} splash)
file(READ ${TOOLBAR} toolbar)
file(WRITE ${OUT} "#pragma once\n// Generated from ui/icons; edit the SVG files.\n"
  "inline constexpr const char* kIconSvg = R\"svg(${icon})svg\";\n"
  "inline constexpr const char* kSplashSvg = R\"svg(${splash})svg\";\n"
  "inline constexpr const char* kToolbarSvg = R\"svg(${toolbar})svg\";\n")
