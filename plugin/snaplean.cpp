// The lean way of a snap run.
