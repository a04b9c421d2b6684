#!/bin/sh
# The Qt image plugin's tests for one Qt (tests/test_qt.cpp, built for
# that Qt), in a core application with no display; or a line saying why
# they cannot run: that Qt's development files were not found when the
# build was configured.
#   check_qt_plugin.sh QT_MAJOR TESTS (TESTS is "none" when not built)
. "$(dirname "$0")/skip.sh"
if [ "$2" = none ]; then
  if [ "$1" = 5 ]; then package=qtbase5-dev; else package=qt6-base-dev; fi
  skip_missing "Qt $1" "$package"
fi
# Qt's allocation limit and logging as Qt sets them, whatever the
# environment says: the tests read the plugin's refusals in the log.
unset TESSLY_MAX_PIXELS QT_IMAGEIO_MAXALLOC
export QT_LOGGING_RULES='tessly.warning=true'
exec "$2"
