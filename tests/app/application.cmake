dorvak_add_test(ApplicationTitleTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ApplicationTitleTest.cpp
  LIBS dorvak_app)
dorvak_add_test(ApplicationTest QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ApplicationTest.cpp
  LIBS dorvak_app)
if(DORVAK_SANITIZE)
  # This test throws on purpose from inside Qt's event delivery, to show that
  # the failure reaches the error box. Qt's own copies of the event in the
  # frames the exception crosses are not freed (Qt is built without unwinding
  # cleanup), so the leak checker would report Qt's memory, not ours.
  set_property(TEST ApplicationTest APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
