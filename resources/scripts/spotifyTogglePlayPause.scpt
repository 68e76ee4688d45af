zvscript 1
# Prints the state Spotify was sent to.
player-toggle Spotify
