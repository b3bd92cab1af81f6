// The user guide is bundled as text (esbuild's "text" loader for .md files).
declare module '*.md' {
  const text: string;
  export default text;
}
