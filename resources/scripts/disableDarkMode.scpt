zvscript 1
# The light appearance: no interface style in the global domain.
delete NSGlobalDomain AppleInterfaceStyle
