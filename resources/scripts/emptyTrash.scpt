zvscript 1
# Deletes everything in the desktop's Trash.
trash-empty
