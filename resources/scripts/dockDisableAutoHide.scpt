zvscript 1
# The Dock stays in view.
write-bool com.apple.dock autohide false
