zvscript 1
# Spotify's playback state over MPRIS.
player-state Spotify
