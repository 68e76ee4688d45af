zvscript 1
# "true" while the Dock hides itself.
read-bool com.apple.dock autohide
