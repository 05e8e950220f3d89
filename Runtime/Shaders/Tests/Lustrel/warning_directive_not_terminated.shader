// expect: error 5 Parse error: #warning not terminated
// expect: error 5 Parse error: syntax error
// A #warning without a message ends the text where it stands.
Shader "Test/Empty Warning" {
#warning   	
    SubShader { Pass { } }
}
