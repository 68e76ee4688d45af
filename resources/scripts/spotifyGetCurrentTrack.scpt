zvscript 1
# "artist-title", the title alone, or nothing.
player-track Spotify
