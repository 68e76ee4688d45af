zvscript 1
# The number of items in the desktop's Trash.
trash-count
