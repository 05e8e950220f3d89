# Copies the managed runtime's library map into a data folder. The core library's native helper is mapped by its
# bare name, so the runtime loads the copy beside the core library in the data folder's "Mono" folder instead of
# looking for it in a system folder relative to the assemblies.
#
#     cmake -DSOURCE=<system config> -DDESTINATION=<data folder>/Mono/etc/mono/config -P WriteMonoConfig.cmake
file(READ ${SOURCE} text)
string(REPLACE [[$mono_libdir/libmono-native.so]] [[libmono-native.so]] text "${text}")
file(WRITE ${DESTINATION} "${text}")
