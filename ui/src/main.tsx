import { createRoot } from 'react-dom/client';

function Start() {
  return <main>Brask</main>;
}

createRoot(document.getElementById('root')!).render(<Start />);
