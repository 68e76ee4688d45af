zvscript 1
# The dark appearance, as the global domain records it.
write-string NSGlobalDomain AppleInterfaceStyle Dark
