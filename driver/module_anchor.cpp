// The module is linked from the folder libraries; this unit only gives the
// module target a source of its own.
