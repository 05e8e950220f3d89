// expect: error 3 Parse error: syntax error
// A text of comments only holds no shader: the end of the text is read after the last line break.
