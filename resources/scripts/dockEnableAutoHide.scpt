zvscript 1
# The Dock hides itself.
write-bool com.apple.dock autohide true
