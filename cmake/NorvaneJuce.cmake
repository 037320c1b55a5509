# One static library that carries JUCE's audio formats (and with them juce_core and
# juce_audio_basics), built once and linked by whoever writes FLAC. The FLAC codec is the
# system libFLAC, not JUCE's bundled copy.
find_package(JUCE 7.0.5 CONFIG REQUIRED)

add_library(norvane_juce STATIC)
target_link_libraries(norvane_juce
  PRIVATE juce::juce_audio_formats
  PUBLIC PkgConfig::FLAC)
target_compile_definitions(norvane_juce PUBLIC
  JUCE_USE_CURL=0
  JUCE_WEB_BROWSER=0
  JUCE_STANDALONE_APPLICATION=0
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_USE_FLAC=1
  JUCE_USE_OGGVORBIS=0
  JUCE_USE_MP3AUDIOFORMAT=0
  JUCE_USE_LAME_AUDIO_FORMAT=0
  JUCE_USE_WINDOWS_MEDIA_FORMAT=0
  JUCE_INCLUDE_FLAC_CODE=0
  JUCE_MODULE_AVAILABLE_juce_core=1
  JUCE_MODULE_AVAILABLE_juce_audio_basics=1
  JUCE_MODULE_AVAILABLE_juce_audio_formats=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_USE_DARK_SPLASH_SCREEN=0)
# Users include the module headers; they must not compile the module sources again.
target_include_directories(norvane_juce SYSTEM INTERFACE ${JUCE_MODULES_DIR})
set_target_properties(norvane_juce PROPERTIES AUTOMOC OFF)
# JUCE's FLAC writer copies every sample once more, shifted down to 24 bits, before libFLAC
# sees it. At -O2 GCC leaves that loop scalar, a few percent of an export's time; -O3 vectorizes
# it. A debug build keeps its own level.
target_compile_options(norvane_juce PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O3>)
