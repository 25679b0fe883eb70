# System libraries per area. An area that uses a Debian package links it here, and
# scripts/setup installs the package.
function(ks_area_link area)
  if(TARGET ${area})
    target_link_libraries(${area} PUBLIC ${ARGN})
  endif()
endfunction()

# The window layer and input translation speak to the X server (Xlib, XInput 2 for raw
# mouse motion).
find_package(X11 REQUIRED)
ks_area_link(Base X11::X11 X11::Xi)
# Crash reports are sent only over TLS (OpenSSL, libssl-dev).
find_package(OpenSSL REQUIRED COMPONENTS SSL Crypto)
ks_area_link(Base OpenSSL::SSL OpenSSL::Crypto)

# The software-drawn dialogs decode their compiled-in images with stb_image (libstb-dev).
ks_area_link(Download stb)
# Image files: the JPEG writer encodes with libjpeg-turbo (libturbojpeg0-dev); stb
# (libstb-dev) comes along for the tools and tests that read and write PNG files.
ks_area_link(Engine stb)
find_library(KS_TURBOJPEG_LIBRARY turbojpeg REQUIRED)
ks_area_link(Engine ${KS_TURBOJPEG_LIBRARY})

# The X input-method back end speaks to the input-method server through Xlib.
ks_area_link(Platform X11::X11)

# The OpenGL ES 3 back end and the game window: EGL and OpenGL ES 3 from Mesa
# (libegl-dev, libgles-dev).
ks_area_link(Engine EGL GLESv2 X11::X11)
# It reads the display's modes and refresh rate through RandR (libxrandr-dev), and shows
# the game's cursor art in colour as an ARGB cursor through Xcursor (libxcursor-dev).
ks_area_link(Engine X11::Xrandr X11::Xcursor)
# The WinMM and DirectSound devices play and record through ALSA (libasound2-dev).
ks_area_link(Platform asound)
# The built-in ASIO driver plays and records through JACK (libjack-jackd2-dev).
ks_area_link(Platform jack)
# The WASAPI endpoints play and record through PulseAudio's asynchronous API (libpulse-dev).
ks_area_link(Platform pulse)
